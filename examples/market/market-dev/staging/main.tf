# The state lives in S3: Kavrel passes bucket, key and encryption to terraform init, and the
# region reaches Terraform through AWS_DEFAULT_REGION.
terraform {
  backend "s3" {}
}

variable "greeting" { default = "hello" }

resource "null_resource" "banner" {}

resource "null_resource" "sign" {}
